# The system keychain over the Secret Service (libsecret), a library below
# the command layer's keychain seam. Its tests need a session bus with
# gnome-keyring: scripts/test-steps/25-keychain.sh runs them there; in a plain
# ctest run they skip.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
zevrol_area(app keychain/secret_service LIBS zevrol_core PkgConfig::LIBSECRET fmt::fmt)
