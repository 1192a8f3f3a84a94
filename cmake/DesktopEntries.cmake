# Run by `cmake --install <build> --component desktop` (scripts/install-program): the desktop's own
# entries for the prefix being installed into. The application menu's entry starts this prefix's
# command, and the program's icon goes into the hicolor theme under the name the entry gives.
# A copy installed into a folder of its own for the updater takes neither: that folder must hold
# nothing but bin/varnoli, lib/varnoli and share/varnoli.

set(command "${CMAKE_INSTALL_PREFIX}/bin/varnoli")
string(ASCII 1 first_control)
string(ASCII 31 last_control)
string(ASCII 127 delete)
if(command MATCHES "[${first_control}-${last_control}${delete}]")
  message(FATAL_ERROR "The prefix ${CMAKE_INSTALL_PREFIX} holds a control character, which a desktop entry cannot carry")
endif()
# One argument of an Exec line: the quoting reserves " ` $ and \ (each after a backslash), the
# entry's value escapes each backslash once more, and "%" is doubled so that it is no field code.
set(quoted "${command}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")

set(entry "${VARNOLI_BINARY_DIR}/desktop-entry/varnoli.desktop")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=Varnoli
GenericName=Clipboard history and dictation
GenericName[ja]=クリップボード履歴と音声入力
Comment=Keeps what you copy and types what you say
Comment[ja]=コピーした内容を残し、話した言葉を入力します
Exec=\"${quoted}\"
Icon=varnoli
Terminal=false
Categories=Utility;
StartupNotify=false
")
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${VARNOLI_SOURCE_DIR}/Resources/icons/varnoli.svg"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
