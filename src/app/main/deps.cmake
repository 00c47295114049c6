# The application's executable: main() over the app layer (the desktop entry starts it by this name).
add_executable(calvora-tellafon ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(calvora-tellafon PRIVATE ${TARGET})
