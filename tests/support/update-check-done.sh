# Source it. Tests that run the real program (standalone or inside a plug-in host) call
# mark_update_check_done after pointing HOME (and XDG_CONFIG_HOME) at their own folder: the update cache
# then says that today's check has been made, so the program never asks our website during a test.
mark_update_check_done()
{
    local folder="${XDG_CONFIG_HOME:-$HOME/.config}/Tarnwick/Vexil"
    mkdir -p "$folder"
    cat >"$folder/Update.settings" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="checked" val="$(date +%s)"/>
</PROPERTIES>
SETTINGS
}
