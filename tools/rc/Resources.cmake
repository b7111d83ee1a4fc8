# quillet_resources(<target> <file.rc>) compiles a resource script with GNU windres into the platform's
# .res container and links it into <target>: a generated source holds the bytes and registers them with
# coredll when the program or library is loaded (coredll finds the module from a symbol's address).
#
# The script is preprocessed by the host's C preprocessor with RC_INVOKED defined, so the platform
# headers give it only their #defines. Its text is read as UTF-8; windres stores it as 16-bit text.

find_program(QUILLET_WINDRES NAMES x86_64-w64-mingw32-windres windres
             DOC "GNU windres (binutils-mingw-w64-x86-64); only its resource compiler is used")
find_program(QUILLET_RC_CPP NAMES cpp DOC "C preprocessor for resource scripts")
set(QUILLET_RC_EMBED ${CMAKE_CURRENT_LIST_DIR}/embed_res.cmake)

function(quillet_resources target rcfile)
  if(NOT QUILLET_WINDRES OR NOT QUILLET_RC_CPP)
    message(FATAL_ERROR "quillet_resources: windres or cpp not found (run scripts/install-deps.sh)")
  endif()
  get_filename_component(rc ${rcfile} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rcdir ${rc} DIRECTORY)
  get_filename_component(stem ${rc} NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_rc)
  set(res ${outdir}/${stem}.res)
  set(dep ${outdir}/${stem}.res.d)
  set(src ${outdir}/${stem}_res.cpp)
  file(MAKE_DIRECTORY ${outdir})

  # The preprocessor writes which headers the script read; generators without depfiles fall back to
  # every platform header.
  set(depargs)
  set(extra_depends)
  if(CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
    set(depargs --preprocessor-arg=-MD --preprocessor-arg=-MF --preprocessor-arg=${dep}
                --preprocessor-arg=-MT --preprocessor-arg=${res})
    set(depfile DEPFILE ${dep})
  else()
    file(GLOB extra_depends CONFIGURE_DEPENDS ${QUILLET_PLATFORM_INCLUDE}/*.h)
    set(depfile)
  endif()

  add_custom_command(
    OUTPUT ${res}
    COMMAND ${QUILLET_WINDRES} --preprocessor=${QUILLET_RC_CPP} ${depargs}
            -DRC_INVOKED -I${rcdir} -I${QUILLET_PLATFORM_INCLUDE} -c 65001
            -J rc -O res -i ${rc} -o ${res}
    DEPENDS ${rc} ${extra_depends}
    ${depfile}
    COMMENT "Compiling resources ${rcfile} for ${target}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${src}
    COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${src} -P ${QUILLET_RC_EMBED}
    DEPENDS ${res} ${QUILLET_RC_EMBED}
    COMMENT "Linking resources ${stem}.res into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${src})
endfunction()
