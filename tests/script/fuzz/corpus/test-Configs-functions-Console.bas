' The console's view of the machine.
PUBLIC CONST Banner AS STRING = "functions console"
