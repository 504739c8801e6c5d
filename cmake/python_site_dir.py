"""Prints where, relative to an installation prefix, this interpreter finds pure Python packages."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if "deb_system" in schemes:
    # Debian: /usr holds its packages' modules in lib/python3/dist-packages; any other prefix
    # (/usr/local the first) takes the local layout, which sys.path lists under /usr/local.
    if prefix == "/usr":
        path = sysconfig.get_path("purelib", "deb_system", {"base": prefix, "platbase": prefix})
    else:
        path = os.path.join(prefix, "lib", "python%d.%d" % sys.version_info[:2], "dist-packages")
else:
    scheme = sysconfig.get_default_scheme() if hasattr(sysconfig, "get_default_scheme") else "posix_prefix"
    path = sysconfig.get_path("purelib", scheme, {"base": prefix, "platbase": prefix, "installed_base": prefix,
                                                  "installed_platbase": prefix})
print(os.path.relpath(path, prefix))
