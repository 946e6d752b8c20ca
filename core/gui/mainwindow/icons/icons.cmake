# Our icon name, then its file in the Tango icon theme's 32 x 32 set (public domain; see README.md). The
# order is the table's: the command icons, "module_unknown", then one icon per module name. "frame" is
# the main window's own icon.
set(KELO_RIBBON_ICONS
  file_new                actions/document-new.png
  file_open               actions/document-open.png
  file_open_no_render     status/folder-open.png
  file_add                actions/list-add.png
  file_add_active         actions/edit-paste.png
  file_save               actions/document-save.png
  file_save_as            actions/document-save-as.png
  file_save_active        devices/media-floppy.png
  file_save_all           devices/drive-harddisk.png
  file_close_active       actions/edit-delete.png
  file_close_all          actions/edit-clear.png
  file_exit               actions/system-log-out.png
  logging                 apps/utilities-system-monitor.png
  logging_point           actions/media-record.png
  view_console            apps/utilities-terminal.png
  view_log                mimetypes/text-x-generic.png
  view_render             devices/video-display.png
  view_parameters         categories/preferences-system.png
  view_save_layout        actions/view-refresh.png
  view_shortcuts          apps/preferences-desktop-keyboard-shortcuts.png
  help_help_en            apps/help-browser.png
  help_help_cz            apps/system-users.png
  help_about              status/dialog-information.png
  module_unknown          mimetypes/application-x-executable.png
  iocsb                   mimetypes/x-office-spreadsheet.png
  iodof                   mimetypes/x-office-presentation.png
  iofhs                   mimetypes/x-office-document-template.png
  ioobj                   mimetypes/x-office-drawing.png
  iostl                   mimetypes/x-office-drawing-template.png
  iovrml                  mimetypes/text-html.png
  iokelo                  mimetypes/x-office-document.png
  lighteditor             status/weather-clear.png
  materialassign          apps/preferences-desktop-wallpaper.png
  materialeditor          apps/preferences-desktop-theme.png
  navigation              devices/input-mouse.png
  raytracer               devices/camera-photo.png
  scenegraph              places/network-workgroup.png
  frame                   categories/applications-graphics.png
)
