# Build rules shared by the module, its tests and drivers.

# The compiler's own freestanding headers (stdarg.h, stddef.h): the only
# headers besides the kernel's that module code may include.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE OSAL_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# The checks of the board's objects run on Debian's python3 with the
# cross toolchain's binutils (powerpc-linux-gnu-readelf, -objdump, -nm).
if(OSAL_ARCH STREQUAL "ppc")
  find_program(OSAL_PYTHON NAMES python3 HINTS /usr/bin REQUIRED)
  string(REGEX REPLACE "ld$" "" OSAL_BINUTILS_PREFIX "${CMAKE_LINKER}")
endif()

# Flags of code that runs in the kernel: the module and drivers.
set(OSAL_KERNEL_CXX_FLAGS
    -nostdinc -isystem ${OSAL_COMPILER_INCLUDE}
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
    -fno-common -fno-strict-aliasing)

# On the board, kernel code is compiled as the kernel compiles its own: no
# floating point (the kernel does not save the FP registers on entry, so an
# FP instruction in kernel mode traps), r2 left to the current task, store
# and load multiple, no AltiVec, and no unwind tables, which the module
# loader neither relocates nor uses. The kernel's -mstring only let the
# compiler pick string instructions for block moves; this compiler no
# longer has it. Jump tables hold absolute addresses, as that kernel's
# compilers made them: a table of relative ones needs R_PPC_REL32, which its
# module loader does not apply. Kernel stacks are 8 KiB, so no frame may
# take more than 512 bytes of one. On i386, kernel code keeps its stack
# 4-byte aligned as the i386 kernel compiles its own: no call pads the
# stack to 16 bytes (the host's code that it calls uses no SSE). The
# checking build keeps 16: AddressSanitizer's frames need it.
if(OSAL_ARCH STREQUAL "i386" AND NOT OSAL_CHECKING)
  set(OSAL_BOARD_FLAGS -mpreferred-stack-boundary=2)
  list(APPEND OSAL_KERNEL_CXX_FLAGS ${OSAL_BOARD_FLAGS})
elseif(OSAL_ARCH STREQUAL "ppc")
  set(OSAL_BOARD_FLAGS -msoft-float -ffixed-r2 -mmultiple -mno-altivec -mno-relative-jumptables
      -fno-asynchronous-unwind-tables -fno-unwind-tables -Werror=frame-larger-than=512
      --param=max-inline-recursive-depth=0 --param=max-inline-recursive-depth-auto=0)
  list(APPEND OSAL_KERNEL_CXX_FLAGS ${OSAL_BOARD_FLAGS})
endif()

# Compiles target as kernel code against include/ and the kernel headers.
function(osal_kernel_code target)
  target_include_directories(${target} PRIVATE
      ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/platform/include)
  target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${OSAL_KERNEL_CXX_FLAGS}>
      $<$<COMPILE_LANGUAGE:C>:-nostdinc -isystem ${OSAL_COMPILER_INCLUDE} -fno-stack-protector ${OSAL_BOARD_FLAGS}>
      ${OSAL_KERNEL_CHECKING_FLAGS})
  target_link_options(${target} PRIVATE -nostdlib -Wl,-z,now -Wl,-z,norelro -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE osal_warnings kernel ${OSAL_KERNEL_CHECKING_LIBRARIES} c)
endfunction()

# Error record texts name their source file: OSAL_SOURCE is the file's path
# from the top of the tree without extension, so that "file <unit>, line <n>"
# is the line of <unit>.cpp.
function(osal_name_units)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    get_filename_component(dir ${rel} DIRECTORY)
    get_filename_component(stem ${rel} NAME_WE)
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS "OSAL_SOURCE=\"${dir}/${stem}\"")
  endforeach()
endfunction()

# The board's view of a kernel object, on ppc only: target's sources
# compiled once more as the board's kernel compiles a module (no PIC), with
# the compiler's call graph and stack use beside each object, linked
# relocatably into board/<target>.o as a .ko is linked. The test
# <target>_loadable checks what the module loader would refuse (a driver's
# imports against the module's export table too), <target>_stack the stack
# that each entry needs.
function(osal_board_object target)
  if(NOT OSAL_ARCH STREQUAL "ppc")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_board OBJECT ${sources})
  set_target_properties(${target}_board PROPERTIES POSITION_INDEPENDENT_CODE OFF
      INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
      COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
      COMPILE_OPTIONS "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>;-fno-pie;$<$<COMPILE_LANGUAGE:C,CXX>:-fcallgraph-info=su>")
  target_link_libraries(${target}_board PRIVATE osal_warnings)
  set(image ${CMAKE_BINARY_DIR}/board/${target}.o)
  add_custom_command(OUTPUT ${image}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/board
      COMMAND ${CMAKE_LINKER} -r -o ${image} $<TARGET_OBJECTS:${target}_board>
      DEPENDS ${target}_board $<TARGET_OBJECTS:${target}_board> COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target}_board_image ALL DEPENDS ${image})
  # Building the target builds its board image too, which its checks read.
  add_dependencies(${target} ${target}_board_image)

  set(check ${CMAKE_SOURCE_DIR}/tools/boardcheck)
  set(module "")
  set(module_graph "")
  set(families --families ${CMAKE_SOURCE_DIR}/source/drivers/Linux/osal/module_export.c)
  if(NOT target STREQUAL "osal")
    set(families "")
    set(module --module ${CMAKE_BINARY_DIR}/board/osal.o)
    set(module_graph "--module-objects=$<JOIN:$<TARGET_OBJECTS:osal_board>,:>")
    add_dependencies(${target}_board_image osal_board_image)
  endif()
  add_test(NAME ${target}_loadable
           COMMAND ${OSAL_PYTHON} ${check}/loadable.py --tools ${OSAL_BINUTILS_PREFIX}
                   --interface ${CMAKE_SOURCE_DIR}/platform/interface.txt ${module}
                   ${image} $<TARGET_OBJECTS:${target}_board>
           COMMAND_EXPAND_LISTS)
  # The module's allowances, and a driver's own in its directory.
  set(allowances --allowances ${CMAKE_SOURCE_DIR}/source/stack_allowances.txt)
  if(NOT target STREQUAL "osal" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/stack_allowances.txt)
    list(APPEND allowances --allowances ${CMAKE_CURRENT_SOURCE_DIR}/stack_allowances.txt)
  endif()
  add_test(NAME ${target}_stack
           COMMAND ${OSAL_PYTHON} ${check}/stack.py --tools ${OSAL_BINUTILS_PREFIX} --name ${target}
                   --interface ${CMAKE_SOURCE_DIR}/platform/interface.txt ${module} ${module_graph} ${allowances} ${families}
                   --report ${CMAKE_BINARY_DIR}/board/${target}.stack.txt
                   ${image} $<TARGET_OBJECTS:${target}_board>
           COMMAND_EXPAND_LISTS)
endfunction()

# A driver: a shared object with init_module and cleanup_module, built from
# the given sources against include/osal.h and the kernel headers, and run
# by osalsim. Usage: osal_add_driver(mydriver mydriver.cpp)
function(osal_add_driver name)
  add_library(${name} SHARED ${ARGN})
  osal_name_units(${ARGN})
  osal_kernel_code(${name})
  target_link_libraries(${name} PRIVATE osal)
  set_target_properties(${name} PROPERTIES PREFIX "")
  set_property(GLOBAL APPEND PROPERTY OSAL_SHARED_OBJECTS ${name})
  osal_board_object(${name})
endfunction()

# A user program that osalsim plays with --user: a shared object with
# user_main (osalsim/user.h), host code that uses the harness and calls the
# drivers' entry points. Usage: osal_add_user_program(myprogram myprogram.cpp)
function(osal_add_user_program name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tools/osalsim/include)
  target_compile_options(${name} PRIVATE -idirafter ${CMAKE_SOURCE_DIR}/platform/include)
  # osalsim::say comes from osalsim itself, which opens the program.
  target_link_libraries(${name} PRIVATE osal_warnings kernel)
  set_target_properties(${name} PROPERTIES PREFIX "")
  set_property(GLOBAL APPEND PROPERTY OSAL_SHARED_OBJECTS ${name})
endfunction()

# A test that runs osalsim by the command that a user types (on a cross
# build the script of osal_runnable) with the arguments, and checks its exit
# status and the lines of EXPECTED (a file beside the caller) with
# tools/osalsim/tests/expect.cmake; ABSENT is a text that must not appear.
#   osalsim_expect(NAME ARGUMENTS... STATUS n [EXPECTED file] [ABSENT text])
function(osalsim_expect name)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "STATUS;EXPECTED;ABSENT" "")
  string(REPLACE ";" "|" arguments "${check_UNPARSED_ARGUMENTS}")
  set(options "")
  if(check_EXPECTED)
    list(APPEND options "-DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/${check_EXPECTED}")
  endif()
  if(check_ABSENT)
    list(APPEND options "-DABSENT=${check_ABSENT}")
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DTOOL=$<TARGET_FILE_DIR:osalsim>/osalsim"
                   "-DARGS=${arguments}" -DSTATUS=${check_STATUS} ${options}
                   -P ${CMAKE_SOURCE_DIR}/tools/osalsim/tests/expect.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# A program that a user runs by hand: on a cross build it is built as
# <name>.elf beside a script <name> that runs it under the emulator, so that
# build/<preset>/.../<name> is the same command on every build. With
# OSAL_GDB_PORT set in the environment the emulator waits for gdb on that
# port before the program starts.
function(osal_runnable target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set_target_properties(${target} PROPERTIES SUFFIX .elf)
  list(POP_FRONT CMAKE_CROSSCOMPILING_EMULATOR emulator)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " options)
  file(GENERATE OUTPUT $<TARGET_FILE_DIR:${target}>/${target}
       CONTENT "#!/bin/sh
# ${target} of this build, run under ${emulator}; built from $<TARGET_FILE_NAME:${target}>.
exec ${emulator} \${OSAL_GDB_PORT:+-g \"\$OSAL_GDB_PORT\"} ${options} \"$<TARGET_FILE:${target}>\" \"\$@\"
"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# On a cross build, build/<preset>/osal.gdb tells gdb-multiarch where the
# target's libraries and the build's shared objects are; written once every
# directory has been read.
function(osal_write_gdb_script)
  get_property(objects GLOBAL PROPERTY OSAL_SHARED_OBJECTS)
  set(dirs "")
  foreach(object kernel checks osal ${objects})
    get_target_property(dir ${object} BINARY_DIR)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(JOIN dirs ":" path)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 sysroot)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/osal.gdb CONTENT "# gdb-multiarch -x this file, then: target remote :PORT
set sysroot ${sysroot}
set solib-search-path ${path}
set breakpoint pending on
")
endfunction()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  cmake_language(DEFER CALL osal_write_gdb_script)
endif()

# A GoogleTest executable that runs on the stand-in kernel with the module
# and the checks floor. With TEST_PREFIX its CTest names start with that
# text, so that suites of the same name in two executables stay apart.
#   osal_add_test(NAME SOURCES... [TEST_PREFIX text])
function(osal_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "TEST_PREFIX" "")
  add_executable(${name} ${test_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/source
                             ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -idirafter ${CMAKE_SOURCE_DIR}/platform/include)
  # The loader finds the module loaded with the test, and the checks floor
  # registers itself with the stand-in when it is loaded: both stay linked
  # where the test calls none of their functions itself.
  target_link_options(${name} PRIVATE LINKER:--no-as-needed)
  target_link_libraries(${name} PRIVATE osal_warnings osal checks kernel gtest_main gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${test_TEST_PREFIX}" PROPERTIES TIMEOUT 300)
endfunction()

# A driver's GoogleTest suite: the sources, linked with the module, the
# stand-in kernel and gtest_main, see <sim/driver_test.h>, whose fixture
# loads the driver (OSAL_DRIVER_PATH); registered with CTest as
# NAME.Suite.Test (copies of one driver's suite keep apart) and runnable by
# hand as build/<preset>/.../NAME on every build.
#   osal_add_driver_test(NAME DRIVER SOURCES...)
function(osal_add_driver_test name driver)
  osal_add_test(${name} ${ARGN} TEST_PREFIX "${name}.")
  target_compile_definitions(${name} PRIVATE "OSAL_DRIVER_PATH=\"$<TARGET_FILE:${driver}>\"")
  add_dependencies(${name} ${driver})
  osal_runnable(${name})
endfunction()

include(GoogleTest)
