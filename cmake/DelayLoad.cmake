# Delay-loaded system libraries: the program imports the named functions from a library that Windows
# loads only when one of them is first called, not when the program starts.
#
#   untsal_delay_import(TARGET_NAME DLL FUNCTION:ARGUMENT_BYTES...)
#
# makes an import library target TARGET_NAME; link it before the library's ordinary import library.
# ARGUMENT_BYTES is what a 32-bit stdcall function takes off the stack (its @N decoration).
function(untsal_delay_import name dll)
    set(def "LIBRARY ${dll}\nEXPORTS\n")
    foreach(entry ${ARGN})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 function)
        list(GET parts 1 bytes)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(APPEND def "${function}@${bytes}\n")
        else()
            string(APPEND def "${function}\n")
        endif()
    endforeach()
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    set(lib_file ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a)
    file(GENERATE OUTPUT ${def_file} CONTENT "${def}")
    # --kill-at: the 32-bit library exports the plain names; the program's references are decorated.
    set(kill_at "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(kill_at --kill-at)
    endif()
    add_custom_command(OUTPUT ${lib_file}
        COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${def_file} --output-delaylib ${lib_file}
        DEPENDS ${def_file}
        COMMENT "Delay-import library for ${dll}")
    add_custom_target(${name}_lib DEPENDS ${lib_file})
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${lib_file})
    add_dependencies(${name} ${name}_lib)
endfunction()
