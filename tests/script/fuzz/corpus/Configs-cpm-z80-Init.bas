' Builds the CP/M test machine with a Z80 at 4 MHz; the machine itself is
' the CP/M module shared with the i8080 configuration.
PUBLIC USE INTERNAL "CPU_Z80"
Frequency = 4000000
USE MODULE "../cpm-common/CPM"
