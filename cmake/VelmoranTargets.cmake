# Helpers that keep the per-folder CMake files to one line each.

# The kind of library velmoran_library makes: static, or shared where
# VELMORAN_SHARED_LIBS asks for it.
if(VELMORAN_SHARED_LIBS)
  set(VELMORAN_LIBRARY_KIND SHARED)
else()
  set(VELMORAN_LIBRARY_KIND STATIC)
endif()

# velmoran_library(<name> [DIRS <subfolders...>] DEPS <libs...>): a library
# of every .cpp in the calling folder, or in the listed subfolders of it (an
# interface library while there are none yet).
function(velmoran_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} ${VELMORAN_LIBRARY_KIND} ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velmoran_link_dependency(<library> <item> <archive>): <library> links the
# system library <item> (a target or a name), or, in a program whose
# VELMORAN_STATIC_DEPS property is on, its static archive <archive> (such as
# libffi.a) when the system has one: the dynamic loader then has one library
# fewer to find, map and bind each time that program starts.
function(velmoran_link_dependency library item archive)
  string(MAKE_C_IDENTIFIER "VELMORAN_ARCHIVE_${archive}" variable)
  find_library(${variable} NAMES ${archive})
  if(${variable})
    target_link_libraries(${library} PUBLIC
      "$<IF:$<BOOL:$<TARGET_PROPERTY:VELMORAN_STATIC_DEPS>>,${${variable}},${item}>")
  else()
    target_link_libraries(${library} PUBLIC ${item})
  endif()
endfunction()

# velmoran_tests(<folder> LIBS <libs...> [ENVIRONMENT <VAR=value...>]
#                [LAUNCHER <command...>]): one GoogleTest program per
# *Test.cpp file in <folder> (a path below tests/, such as chips/video); its
# tests are listed under that path. ENVIRONMENT is set for every test;
# LAUNCHER runs the program, for listing and for each test (tools/xvfb-test.sh
# for tests that need a real X display).
function(velmoran_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT;LAUNCHER" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*Test.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target test_${prefix}_${stem})
    add_executable(${target} ${test})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      VELMORAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VELMORAN_CONFORMANCE_DIR="${VELMORAN_CONFORMANCE_DIR}")
    if(ARG_LAUNCHER)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
    endif()
    set(properties)
    if(ARG_ENVIRONMENT)
      set(properties PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${folder}/" ${properties})
  endforeach()
endfunction()

# velmoran_program_target(<target> <name> <image> [<more outputs...>]): what
# every program helper ends with: a target that builds the outputs, built with
# <target>, and VELMORAN_<NAME>_IMAGE, the image's path, for a target that
# compiles (a custom target only builds them).
function(velmoran_program_target target name image)
  add_custom_target(${target}_${name} DEPENDS ${image} ${ARGN})
  add_dependencies(${target} ${target}_${name})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    string(TOUPPER ${name} upper)
    target_compile_definitions(${target} PRIVATE VELMORAN_${upper}_IMAGE="${image}")
  endif()
endfunction()

# velmoran_ca65_program(<test target> <name> SOURCE <file.s> CONFIG <file.cfg>
#                       [CPU <cpu>] [DEFINES <symbols...>]): assembles and
# links a 6502 test program with ca65/ld65 at build time into
# <build>/<name>.bin plus <name>.labels, and tells the test program where they
# are through VELMORAN_<NAME>_IMAGE and VELMORAN_<NAME>_LABELS. A target that
# compiles nothing (a custom target) only builds them.
function(velmoran_ca65_program target name)
  cmake_parse_arguments(ARG "" "SOURCE;CONFIG;CPU" "DEFINES" ${ARGN})
  find_program(CA65 ca65 REQUIRED)
  find_program(LD65 ld65 REQUIRED)
  if(NOT ARG_CPU)
    set(ARG_CPU 6502)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(defines)
  foreach(symbol ${ARG_DEFINES})
    list(APPEND defines -D ${symbol})
  endforeach()
  add_custom_command(
    OUTPUT ${out}.bin ${out}.labels
    COMMAND ${CA65} -g --cpu ${ARG_CPU} ${defines} -o ${out}.o ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
    COMMAND ${LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CONFIG} -Ln ${out}.labels -o ${out}.bin ${out}.o
    DEPENDS ${ARG_SOURCE} ${ARG_CONFIG}
    COMMENT "Assembling ${name}")
  velmoran_program_target(${target} ${name} ${out}.bin ${out}.labels)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    string(TOUPPER ${name} upper)
    target_compile_definitions(${target} PRIVATE VELMORAN_${upper}_LABELS="${out}.labels")
  endif()
endfunction()

# velmoran_m68k_program(<target> <name> SOURCE <file.s> [DEFINES <symbols...>]):
# assembles a 68000 program with GNU as (Debian's binutils-m68k-linux-gnu)
# at build time, links it at address 0 and makes <build>/<name>.bin, a raw
# image, plus <name>.labels, the symbol list of nm; a symbol given in
# DEFINES is set to 1. Built with <target>, like the other program helpers.
function(velmoran_m68k_program target name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEFINES" ${ARGN})
  find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
  find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
  find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
  find_program(M68K_NM m68k-linux-gnu-nm REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(defines)
  foreach(symbol ${ARG_DEFINES})
    list(APPEND defines --defsym ${symbol}=1)
  endforeach()
  add_custom_command(
    OUTPUT ${out}.bin ${out}.labels
    COMMAND ${M68K_AS} -m68000 --register-prefix-optional ${defines} -o ${out}.o
      ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
    COMMAND ${M68K_LD} -Ttext=0 -e 0 -o ${out}.elf ${out}.o
    COMMAND ${M68K_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${M68K_NM} ${out}.elf > ${out}.labels
    DEPENDS ${ARG_SOURCE}
    COMMENT "Assembling ${name}")
  velmoran_program_target(${target} ${name} ${out}.bin ${out}.labels)
endfunction()

# velmoran_z80asm_program(<target> <name> SOURCE <file.z80> [OUTPUT <path>]):
# assembles a Z80 program (or an i8080 one written in the 8080 subset of Z80
# mnemonics) with z80asm at build time into <build>/<name>.com, or into Path
# when given, built with <target>. A target that compiles learns the path
# through VELMORAN_<NAME>_IMAGE.
function(velmoran_z80asm_program target name)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT" "" ${ARGN})
  find_program(Z80ASM z80asm REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.com)
  if(ARG_OUTPUT)
    set(out ${ARG_OUTPUT})
  endif()
  get_filename_component(folder ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${Z80ASM} -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
    DEPENDS ${ARG_SOURCE}
    COMMENT "Assembling ${name}")
  velmoran_program_target(${target} ${name} ${out})
endfunction()

# velmoran_nasm_program(<target> <name> SOURCE <file.asm> [DEFINES <sym>...]):
# assembles an x86 program with nasm at build time into the flat binary
# <build>/<name>.bin, built with <target>, with each DEFINES symbol defined.
# A target that compiles learns the path through VELMORAN_<NAME>_IMAGE.
function(velmoran_nasm_program target name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEFINES" ${ARGN})
  find_program(NASM nasm REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  # Files the source includes (*.inc) are found beside it, and a change to
  # one of them assembles the program again.
  get_filename_component(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE} DIRECTORY)
  file(GLOB includes CONFIGURE_DEPENDS ${source_dir}/*.inc)
  set(defines)
  foreach(define ${ARG_DEFINES})
    list(APPEND defines -D${define})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${NASM} -f bin ${defines} -I${source_dir}/ -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
    DEPENDS ${ARG_SOURCE} ${includes}
    COMMENT "Assembling ${name}")
  velmoran_program_target(${target} ${name} ${out})
endfunction()

# velmoran_p11_program(<target> <name> LISTINGS <file.p11...>): lays PDP-11
# octal word listings, later ones over earlier ones, into the memory image
# <build>/<name>.bin with tools/p11-image at build time, built with <target>.
# A target that compiles learns the path through VELMORAN_<NAME>_IMAGE.
function(velmoran_p11_program target name)
  cmake_parse_arguments(ARG "" "" "LISTINGS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  set(listings)
  foreach(listing ${ARG_LISTINGS})
    list(APPEND listings ${CMAKE_CURRENT_SOURCE_DIR}/${listing})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND p11-image ${out} ${listings}
    DEPENDS p11-image ${listings}
    COMMENT "Laying out ${name}")
  velmoran_program_target(${target} ${name} ${out})
endfunction()

# velmoran_threaded_loop(<source>...): sources holding a CPU core's threaded
# instruction loop (labels as values, one indirect jump per handler). GCC's
# straight-line vectoriser packs the loop's register locals into vector
# registers; every handler must then unpack them at one shared jump, which
# undoes the threading and costs more than the handlers' own work. clang's
# optimiser grows with indirect jumps times the labels they may reach: over
# the Z80's 1,024 handlers it runs for more than an hour, so clang (the fuzz
# builds) compiles these loops unoptimised.
function(velmoran_threaded_loop)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                                PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize")
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS "-O0")
  endif()
endfunction()
