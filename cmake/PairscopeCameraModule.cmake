# Helpers for the camera libraries the build makes (the simulator and the recording test
# library) and for the tests that load them.

# pairscope_camera_module(TARGET FOLDER): the MODULE library TARGET becomes a camera
# library as Pairscope loads it: the file quelt_CAM.dll (on the host too, so the
# binding's plain file name finds it) in FOLDER for every configuration, with only its
# exported entries visible. With GNU on the host it is built without unique symbols, so
# that glibc really unmaps it at its last dlclose and a test that loads it again gets
# fresh state.
function(pairscope_camera_module target folder)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME quelt_CAM
    PREFIX ""
    SUFFIX ".dll"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    RUNTIME_OUTPUT_DIRECTORY ${folder})
  foreach(config Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${config} CONFIG)
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY_${CONFIG} ${folder}
      RUNTIME_OUTPUT_DIRECTORY_${CONFIG} ${folder})
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

# pairscope_path_for_tests(VAR PATH): PATH as a test program sees it. A cross build's
# tests run under Wine, where the host's root is drive Z:.
function(pairscope_path_for_tests var path)
  if(WIN32 AND NOT CMAKE_HOST_WIN32)
    set(${var} "Z:${path}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()
