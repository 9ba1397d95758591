target_sources(pairscope_frames PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gray_expand.cpp)
