# DS card images (handheld build):
#   slotcopy_nds_image(NAME [TITLE text] [BANNER_WORDS text] [ICON file] [SOURCES ...] [LIBRARIES ...])
# links an ARM9 program NAME_arm9.elf from the sources and libraries over the handheld start-up and
# puts it, with the ARM7 program, into NAME.nds in the build directory. Its banner, what a flash
# cartridge's menu shows, reads "NAME <project version>" over BANNER_WORDS (a few words of what the
# program does; by default SLOTCOPY_BANNER_WORDS_<NAME>), beside the icon in ICON (by default
# tools/ndsimage/icon.txt). The image is made with the
# host tool ndsimage, whose path the host build passes in as SLOTCOPY_NDSIMAGE; without it only
# the ARM9 program is linked.
set(SLOTCOPY_ARM9_SCRIPT ${PROJECT_SOURCE_DIR}/platform/hw/arm9.ld)
# Where the loader puts each program: the start of the memory regions of the two linker scripts,
# which is also where each program's entry is.
set(SLOTCOPY_ARM9_ADDRESS 0x02000000)
set(SLOTCOPY_ARM7_ADDRESS 0x037F8000)
set(SLOTCOPY_NDSIMAGE "" CACHE FILEPATH "The host tool that writes DS card images")
set(SLOTCOPY_ICON ${PROJECT_SOURCE_DIR}/tools/ndsimage/icon.txt)

function(slotcopy_nds_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;BANNER_WORDS;ICON" "SOURCES;LIBRARIES")
  if(NOT arg_TITLE)
    string(TOUPPER ${name} arg_TITLE)
  endif()
  if(NOT arg_BANNER_WORDS)
    set(arg_BANNER_WORDS "${SLOTCOPY_BANNER_WORDS_${name}}")
  endif()
  if(NOT arg_ICON)
    set(arg_ICON ${SLOTCOPY_ICON})
  endif()
  set(arm9 ${name}_arm9)
  add_executable(${arm9} ${arg_SOURCES} $<TARGET_OBJECTS:platform_hw_runtime> $<TARGET_OBJECTS:platform_hw_locale>)
  target_link_libraries(${arm9} PRIVATE ${arg_LIBRARIES} platform_hw)
  target_link_options(${arm9} PRIVATE
    -T ${SLOTCOPY_ARM9_SCRIPT} -nostartfiles --specs=nano.specs
    -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,-Map=${CMAKE_BINARY_DIR}/${arm9}.map)
  set_target_properties(${arm9} PROPERTIES SUFFIX .elf LINK_DEPENDS ${SLOTCOPY_ARM9_SCRIPT})

  if(NOT SLOTCOPY_NDSIMAGE)
    message(STATUS "${name}.nds: no image tool given (SLOTCOPY_NDSIMAGE), linking ${arm9}.elf only")
    return()
  endif()
  set(image ${CMAKE_BINARY_DIR}/${name}.nds)
  set(arm9_bin ${CMAKE_BINARY_DIR}/${arm9}.bin)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${arm9}> ${arm9_bin}
    COMMAND ${SLOTCOPY_NDSIMAGE} --title ${arg_TITLE}
            --arm9 ${arm9_bin} --arm9-address ${SLOTCOPY_ARM9_ADDRESS}
            --arm7 ${CMAKE_BINARY_DIR}/arm7.bin --arm7-address ${SLOTCOPY_ARM7_ADDRESS}
            --icon ${arg_ICON} --banner-name "${name} ${PROJECT_VERSION}" --banner-words "${arg_BANNER_WORDS}"
            -o ${image}
    DEPENDS ${arm9} arm7_bin ${CMAKE_BINARY_DIR}/arm7.bin ${SLOTCOPY_NDSIMAGE} ${arg_ICON}
    VERBATIM)
  add_custom_target(${name}_nds ALL DEPENDS ${image})
endfunction()
