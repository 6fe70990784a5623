# Run by cpack on the staged files before it packs them, each component staged in a folder named
# for it. Debian keeps manual pages compressed with gzip -9n (no name or time inside, so the same
# page gives the same bytes).

set(usr ${CPACK_TEMPORARY_DIRECTORY}/program${CPACK_PACKAGING_INSTALL_PREFIX})
execute_process(COMMAND gzip -9n ${usr}/share/man/man1/checklist.1 COMMAND_ERROR_IS_FATAL ANY)
