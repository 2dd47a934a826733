PRINT "broken chosen"
