set(KESTORIN_SANITIZERS "" CACHE STRING "For -fsanitize, such as address,undefined or thread")
if(KESTORIN_SANITIZERS)
  add_compile_options(-fsanitize=${KESTORIN_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -Og)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${KESTORIN_SANITIZERS})
endif()
if(KESTORIN_SANITIZERS MATCHES fuzzer)
  # The depth varies with the size of the environment, and a run could not be repeated elsewhere.
  add_compile_options(-fno-sanitize-coverage=stack-depth)
endif()

# GCC 12's ThreadSanitizer cannot start where addresses are randomised by more than 28 bits, and a
# fuzzer's course depends on addresses. So these run without randomisation, unless a container
# forbids that.
if(KESTORIN_SANITIZERS MATCHES "thread|fuzzer")
  execute_process(COMMAND setarch -R true RESULT_VARIABLE forbidden ERROR_QUIET)
  if(NOT forbidden)
    set(CMAKE_CROSSCOMPILING_EMULATOR setarch -R)
  endif()
endif()
