# kestrel_layer(NAME [ON LAYER...] SOURCES FILE...)
#
# Adds the static library kestrel_NAME from the files of src/NAME, linked
# publicly to the layers it stands on, and checks at configure time that no
# file of src/NAME includes a header of src/ from any other folder than its
# own and those layers'. A higher layer's header included by a lower one is a
# configure error, so the layering holds as the code grows.
set(KESTREL_LAYER_NAMES io formats journal operations drawing sample cli ui)

function(kestrel_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "ON;SOURCES")
    add_library(kestrel_${name} STATIC ${LAYER_SOURCES})
    target_include_directories(kestrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kestrel_${name} PRIVATE kestrel_warnings)
    foreach(below IN LISTS LAYER_ON)
        target_link_libraries(kestrel_${name} PUBLIC kestrel_${below})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KESTREL_CORE_LIBRARIES kestrel_${name})
    kestrel_check_includes(${name} ${LAYER_ON})
endfunction()

# Fails configure when a file under src/LAYER includes "X/..." for a folder X
# of src/ that is neither LAYER nor one of ALLOWED.
function(kestrel_check_includes layer)
    set(allowed ${layer} ${ARGN})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/${layer}/*.h ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
        if(NOT layer STREQUAL "ui")
            file(STRINGS ${file} qt_includes REGEX "^#include <Q")
            if(qt_includes)
                file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
                message(FATAL_ERROR "${shown}: only the ui layer may include Qt")
            endif()
        endif()
        foreach(line IN LISTS includes)
            string(REGEX MATCH "^#include \"([a-z_]+)/" _ "${line}")
            set(folder ${CMAKE_MATCH_1})
            if(folder IN_LIST KESTREL_LAYER_NAMES AND NOT folder IN_LIST allowed)
                file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
                message(FATAL_ERROR "${shown}: the ${layer} layer may not include ${folder}/ "
                                    "(it stands on: ${ARGN})")
            endif()
        endforeach()
    endforeach()
endfunction()
