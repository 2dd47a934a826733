' The machine list: every entry of the Computer menu. The test machines run
' small programs and report on the console how they ended.
emu.Configs.Add("Test", "", "Test machines")
emu.Configs.Add("CPM", "cpm-z80", "CP/M test machine (Z80)")
emu.Configs.Add("CPM", "cpm-i8080", "CP/M test machine (i8080)")
emu.Configs.Add("M6502", "m6502", "6502 test machine")
emu.Configs.Leave
