# Tests of what is installed: the prefix layout and a package built and run
# with the installed programs, the manual pages, the shell completion. The
# installed layout is the Linux one: a Windows build has none of them.
if(TARGET arq AND TARGET stub16 AND NOT WIN32)
  add_test(NAME install_prefix_package
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/prefix_package_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME install_man_pages
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/man_pages_test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:arq>)
  add_test(NAME install_bash_completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/bash_completion_test.sh ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:arq>)
  add_test(NAME install_zsh_completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/zsh_completion_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(install_prefix_package install_man_pages install_bash_completion install_zsh_completion
                       PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
