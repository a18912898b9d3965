# `make package`: a Debian package of the installed tree. Library dependencies come from
# dpkg-shlibdeps; LibreOffice, which opens the legacy formats, is recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velora-lite)
set(CPACK_PACKAGE_VENDOR "The Velora Zedi developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Office suite: documents, spreadsheets and presentations")
set(CPACK_PACKAGE_DESCRIPTION "Velora Zedi is a desktop office suite with a word processor, a spreadsheet and a
presentation editor in one window. It opens and saves Office Open XML,
OpenDocument, RTF, plain text and CSV files, exports to PDF, prints, and keeps
every change on disk so that work survives a crash.")
set(CPACK_PACKAGE_CONTACT "The Velora Zedi developers <developers@velorazedi.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES TRUE)
# A Debian version sorts a pre-release below its release with a tilde: 0.17.44~alpha < 0.17.44.
string(REPLACE "-" "~" CPACK_DEBIAN_PACKAGE_VERSION "${VELORA_VERSION_TEXT}")
set(CPACK_PACKAGE_VERSION "${CPACK_DEBIAN_PACKAGE_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the editors use by default, so that a PDF shows them too; the print program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress, fonts-crosextra-carlito, fonts-liberation2, cups-client")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
