-- 200,000 appends of one character to a string, through a buffer: Lua's
-- strings are immutable, and appending to one copies it each time.
local parts = {}
for i = 1, 200000 do
    parts[#parts + 1] = "x"
end
local s = table.concat(parts)
print(#s)
