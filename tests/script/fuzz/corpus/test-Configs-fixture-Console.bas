' The fixture's console commands.
PUBLIC CONST Banner AS STRING = "fixture console"
PRINT Banner
