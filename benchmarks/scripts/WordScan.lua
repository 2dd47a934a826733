-- A line of 2,000 words scanned 20 times, character by character: each letter
-- taken with string.sub, upper-cased and summed by its code; at each blank
-- the word before it is cut out and its first and last letters compared.
local parts = {}
for i = 1, 2000 do
    parts[#parts + 1] = string.char(97 + (i & 7)) .. "ord" .. string.char(97 + (i & 3)) .. " "
end
local text = table.concat(parts)
local n = #text
local sum, same = 0, 0
for pass = 1, 20 do
    local start = 1
    for i = 1, n do
        local c = string.sub(text, i, i)
        if c == " " then
            local w = string.sub(text, start, i - 1)
            if string.sub(w, 1, 1) == string.sub(w, -1) then same = same + 1 end
            start = i + 1
        else
            sum = sum + string.byte(string.upper(c))
        end
    end
end
print(sum, same)
