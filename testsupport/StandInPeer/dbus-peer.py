#!/usr/bin/python3
# A desktop service as another program serves it, for tests that stop it with SIGSTOP: it owns
# a name on the bus at the given address and answers the file manager's search provider
# (LaunchSearch) and the notification service (Notify) at the given path. Prints "ready" once
# the name is its own.
import sys

from gi.repository import Gio, GLib

INTERFACES = """<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="LaunchSearch"><arg type="as" direction="in"/><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>"""


def main():
    address, name, path = sys.argv[1:4]
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def called(_connection, _sender, _path, _interface, method, _parameters, invocation):
        if method == "Notify":
            invocation.return_value(GLib.Variant("(u)", (1,)))
        else:
            invocation.return_value(None)

    for interface in node.interfaces:
        connection.register_object(path, interface, called, None, None)

    def acquired(_connection, _name):
        print("ready", flush=True)

    def lost(_connection, _name):
        loop.quit()

    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
