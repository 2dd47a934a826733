' Builds the CP/M test machine with an i8080 at 2 MHz; the machine itself is
' the CP/M module shared with the Z80 configuration.
PUBLIC USE INTERNAL "CPU_I8080"
Frequency = 2000000
USE MODULE "../cpm-common/CPM"
