# The platform services the window needs: message boxes, the open dialog and
# the form-resizing component. Kept apart from zindrel_platform so the command
# line never links Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(zindrel_platform_ui STATIC
  MessageBoxes.cpp
  MessageBoxes.h
  OpenDialog.cpp
  OpenDialog.h
  ResizeKit.cpp
  ResizeKit.h
)
set_target_properties(zindrel_platform_ui PROPERTIES AUTOMOC ON)
target_include_directories(zindrel_platform_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zindrel_platform_ui PUBLIC Qt6::Widgets PRIVATE zindrel_warnings)
