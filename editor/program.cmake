# SILBE: the menu program around the editor's screens.
add_library(silbe_program STATIC ${CMAKE_CURRENT_SOURCE_DIR}/silbe.cpp)
target_include_directories(silbe_program PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(silbe_program PUBLIC editor menu console)

add_executable(silbe ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(silbe PRIVATE silbe_program console_terminal)
install(TARGETS silbe RUNTIME DESTINATION bin)
