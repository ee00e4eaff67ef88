# `cmake --install` rules: the plug-in into <prefix>/lib/vst (where hosts,
# Ardour included, look by default), its LV2 bundle into <prefix>/lib/lv2,
# the command-line tools into <prefix>/bin.
#
# Both plug-in flavours carry the unique id Tbzk; a host that finds both
# rejects one of them or shows two identical entries, so exactly one flavour
# is installed and installing it removes the other from the same folder.
# The full install takes QUILLMERE_INSTALL_FLAVOUR; each flavour is also its
# own component (vst_cpu, vst_cuda; lv2_cpu, lv2_cuda), which
# scripts/install-plugin.sh uses. Both LV2 flavours are one bundle folder,
# quillmere.lv2, with the same files: installing one replaces the other.
include_guard(GLOBAL)

set(QUILLMERE_INSTALL_FLAVOUR "cpu" CACHE STRING "Plug-in flavour a full install puts in place: cpu or cuda")
set_property(CACHE QUILLMERE_INSTALL_FLAVOUR PROPERTY STRINGS cpu cuda)
set(QUILLMERE_VST_INSTALL_DIR "lib/vst" CACHE STRING "Plug-in folder, relative to the install prefix")
set(QUILLMERE_LV2_INSTALL_DIR "lib/lv2" CACHE STRING "LV2 bundle folder, relative to the install prefix")

if(NOT QUILLMERE_INSTALL_FLAVOUR MATCHES "^(cpu|cuda)$")
  message(FATAL_ERROR "QUILLMERE_INSTALL_FLAVOUR must be cpu or cuda, not '${QUILLMERE_INSTALL_FLAVOUR}'")
endif()
if(QUILLMERE_INSTALL_FLAVOUR STREQUAL "cuda" AND NOT TARGET quillmere_cuda)
  message(FATAL_ERROR "QUILLMERE_INSTALL_FLAVOUR=cuda, but the CUDA flavour is not built here (no nvcc)")
endif()

# install(CODE) text that removes the given flavour's file from the plug-in folder
function(quillmere_remove_flavour_code flavour outVar)
  set(${outVar} "
    set(otherFlavour \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLMERE_VST_INSTALL_DIR}/quillmere-${flavour}.so\")
    if(EXISTS \"\${otherFlavour}\")
      message(STATUS \"Removing: \${otherFlavour} (same plug-in id; only one flavour may be installed)\")
      file(REMOVE \"\${otherFlavour}\")
    endif()" PARENT_SCOPE)
endfunction()

function(quillmere_install_flavour flavour target otherFlavour)
  if(NOT TARGET ${target})
    return()
  endif()
  set(partOfFullInstall "")
  if(NOT QUILLMERE_INSTALL_FLAVOUR STREQUAL flavour)
    set(partOfFullInstall EXCLUDE_FROM_ALL)
  endif()
  quillmere_remove_flavour_code(${otherFlavour} removeOther)
  install(CODE "${removeOther}" COMPONENT vst_${flavour} ${partOfFullInstall})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${QUILLMERE_VST_INSTALL_DIR}
    COMPONENT vst_${flavour} ${partOfFullInstall})
endfunction()

quillmere_install_flavour(cpu quillmere_cpu cuda)
quillmere_install_flavour(cuda quillmere_cuda cpu)

function(quillmere_install_lv2_flavour flavour)
  if(NOT TARGET quillmere_lv2_${flavour})
    return()
  endif()
  set(partOfFullInstall "")
  if(NOT QUILLMERE_INSTALL_FLAVOUR STREQUAL flavour)
    set(partOfFullInstall EXCLUDE_FROM_ALL)
  endif()
  get_target_property(bundle quillmere_lv2_${flavour} QUILLMERE_BUNDLE)
  set(destination ${QUILLMERE_LV2_INSTALL_DIR}/quillmere.lv2)
  # Both flavours' bundles have the same file names: the other flavour's
  # library, whose time stamp may equal this one's, would pass as up to date.
  install(CODE "file(REMOVE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/quillmere.so\")"
    COMPONENT lv2_${flavour} ${partOfFullInstall})
  install(TARGETS quillmere_lv2_${flavour} LIBRARY DESTINATION ${destination}
    COMPONENT lv2_${flavour} ${partOfFullInstall})
  install(FILES ${bundle}/manifest.ttl ${bundle}/quillmere.ttl DESTINATION ${destination}
    COMPONENT lv2_${flavour} ${partOfFullInstall})
endfunction()

quillmere_install_lv2_flavour(cpu)
quillmere_install_lv2_flavour(cuda)

foreach(tool IN ITEMS quillmere-info quillmere-render quillmere-host)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT tools)
  endif()
endforeach()
