# `cmake --install`: headers, libraries, a CMake package and a pkg-config file, all relocatable.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(kestorin_sftp PROPERTIES EXPORT_NAME sftp INSTALL_RPATH $ORIGIN)
set_target_properties(kestorin_platform PROPERTIES EXPORT_NAME platform)
install(TARGETS kestorin_sftp kestorin_platform EXPORT kestorin_sftp
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kestorin TYPE INCLUDE)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/kestorin_sftp)
install(EXPORT kestorin_sftp NAMESPACE kestorin:: FILE kestorin_sftp-config.cmake
        DESTINATION ${package_folder})
write_basic_package_version_file(kestorin_sftp-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kestorin_sftp-config-version.cmake
        DESTINATION ${package_folder})

if(WIN32)
  set(platform_libraries "-luser32 -loleaut32")
else()
  set(platform_libraries -lkestorin_platform)
endif()
file(RELATIVE_PATH include_from_lib ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/kestorin_sftp.pc.in kestorin_sftp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestorin_sftp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
