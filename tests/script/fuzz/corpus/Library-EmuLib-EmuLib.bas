' The emulator library. Every machine script includes it before its first
' statement (the machine's config, Init and Console scripts and every console
' command), so its public names are visible there by their plain names.

' The machine's function sets and objects.
PUBLIC USE INTERNAL "EmuLib"

' Memory sizes, for memory maps and mem.Size.
PUBLIC CONST KB AS INT64 = 1024
PUBLIC CONST MB AS INT64 = 1048576
