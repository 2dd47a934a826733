-- 100,000 numbers appended to a text, each followed by a comma, through a
-- buffer: Lua's strings are immutable, and appending to one copies it.
local parts = {}
for i = 1, 100000 do
    parts[#parts + 1] = tostring(i)
    parts[#parts + 1] = string.char(44)
end
local s = table.concat(parts)
print(#s)
