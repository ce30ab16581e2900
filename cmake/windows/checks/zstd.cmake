# zstd: the answers of its configure checks for x86_64-w64-mingw32 (gcc, posix
# threads), recorded from a full configure run by VESTREL_WINDOWS_RECORD=1
# scripts/setup-windows, so that a build from nothing skips those checks.
