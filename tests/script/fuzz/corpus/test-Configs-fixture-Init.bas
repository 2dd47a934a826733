' Builds the fixture machine: an i8080 and a value the console reads.
USE INTERNAL "CPU_I8080"
PUBLIC DIM Answer AS INTEGER
Answer = 6 * 7
PRINT "fixture built"
