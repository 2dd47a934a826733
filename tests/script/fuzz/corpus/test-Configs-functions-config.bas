' Run when the machine is chosen.
PRINT "functions chosen"
