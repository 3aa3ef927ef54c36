# platform::win32_text: MultiByteToWideChar (Windows-1252 as the ANSI code page,
# and UTF-8). Plain C++, no SDL, so the program's foundation can link it alone
# (with the platform's reporter, platform::common, which is plain C++ too).
add_library(platform_win32_text STATIC ${CMAKE_CURRENT_LIST_DIR}/text_conversion.cpp)
add_library(platform::win32_text ALIAS platform_win32_text)
target_link_libraries(platform_win32_text PUBLIC platform::headers PRIVATE platform::common)
