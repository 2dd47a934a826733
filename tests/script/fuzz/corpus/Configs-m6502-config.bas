' The 6502 test machine, chosen from the Computer menu: one ROM drive for the
' binary image it runs.
emuDrives.ROMCount = 1
emuDrives.ROM(0).AddFileExt("Binary images", "BIN")
