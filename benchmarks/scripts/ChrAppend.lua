-- 200,000 letters appended to a text, each made by string.char, through a
-- buffer.
local parts = {}
for i = 1, 200000 do
    parts[#parts + 1] = string.char(65 + (i & 15))
end
local s = table.concat(parts)
print(#s)
