# platform::win32: windows, classes, messages, the cursor, display settings,
# message boxes, icons, ticks, the module, files and events, on SDL2 and POSIX.
add_library(platform_win32 STATIC
  cursor.cpp
  display.cpp
  display_loss.cpp
  event.cpp
  file.cpp
  gdi.cpp
  icon.cpp
  kernel_object.cpp
  last_error.cpp
  message_box.cpp
  message_box_process.cpp
  message_queue.cpp
  module.cpp
  sdl_bridge.cpp
  sdl_event_pump.cpp
  sdl_video.cpp
  tick.cpp
  utf16.cpp
  window.cpp
  window_class.cpp
  window_registry.cpp)
add_library(platform::win32 ALIAS platform_win32)
target_link_libraries(platform_win32 PUBLIC platform::internal platform::win32_text SDL2::SDL2 Threads::Threads
  ${CMAKE_DL_LIBS})

# platform::win32_main: the process entry main() that calls the program's wWinMain.
add_library(platform_win32_main STATIC entry_main.cpp)
add_library(platform::win32_main ALIAS platform_win32_main)
target_link_libraries(platform_win32_main PUBLIC platform_win32)

# The icon compiler, and win32_add_icon(<target> <image.png>): embeds the image
# as the first icon of the target's file (see icon_resource.h), where
# ExtractIconW finds it.
add_executable(win32_icon_compiler icon_compiler.cpp)
target_include_directories(win32_icon_compiler PRIVATE ${CMAKE_SOURCE_DIR}/platform)

function(win32_add_icon target image)
  get_filename_component(image_path ${image} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.cpp)
  string(MAKE_C_IDENTIFIER "${target}_icon" symbol)
  add_custom_command(
    OUTPUT ${output}
    COMMAND win32_icon_compiler ${image_path} ${output} ${symbol}
    DEPENDS win32_icon_compiler ${image_path}
    COMMENT "Embedding icon ${image}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
