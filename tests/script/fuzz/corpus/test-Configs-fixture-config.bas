' Run when the machine is chosen.
PRINT "fixture chosen"
