'''python3-dbusmock template: the desktop's accessibility bus launcher on
the session bus, as a Qt program asks it where the accessibility bus is and
whether assistive technology is on. The parameters: "address" (of the
accessibility bus) and "enabled" (true or false).

Its answers are in place before it handles a call, so a program that sees
it appear reads the state it was started with.
'''

import dbus

BUS_NAME = 'org.a11y.Bus'
MAIN_OBJ = '/org/a11y/bus'
MAIN_IFACE = 'org.a11y.Bus'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, 'GetAddress', '', 's', f"ret = {parameters['address']!r}")
    enabled = dbus.Boolean(parameters['enabled'])
    mock.AddProperties('org.a11y.Status', {'IsEnabled': enabled, 'ScreenReaderEnabled': enabled})
