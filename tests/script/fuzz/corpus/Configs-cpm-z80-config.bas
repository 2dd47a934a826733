' The CP/M test machine with a Z80, chosen from the Computer menu: one
' program-file drive for the .COM program it runs.
emuDrives.PROGRAMCount = 1
emuDrives.PROGRAM(0).AddFileExt("CP/M programs", "COM")
