# The shared library exports exactly the functions of cmake/tarn.map and
# links against the C runtime alone.  ELF only; the Windows DLL has its own.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME exports
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh
      $<TARGET_FILE:tarn> ${TARN_EXPORT_MAP} $<TARGET_FILE:tarn_internal>
      ${PROJECT_SOURCE_DIR} ${TARN_SANITIZE})
endif()
