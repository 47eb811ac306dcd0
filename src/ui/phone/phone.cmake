# The phone shell, beside the desktop shell: its screens build into the same library, which shows
# them below 600 logical pixels; they read the rules and states of src/ui/common, never the
# desktop's. Their own source group in IDEs.
file(GLOB _phone_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/phone/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/phone/*.h
     ${PROJECT_SOURCE_DIR}/src/ui/phone/settings/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/phone/settings/*.h
     ${PROJECT_SOURCE_DIR}/src/ui/phone/servers/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/phone/servers/*.h
     ${PROJECT_SOURCE_DIR}/src/ui/phone/calls/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/phone/calls/*.h
     ${PROJECT_SOURCE_DIR}/src/ui/phone/archive/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/phone/archive/*.h)
target_sources(tarvex_shell PRIVATE ${_phone_sources})
source_group(phone FILES ${_phone_sources})
