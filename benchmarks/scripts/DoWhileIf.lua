-- A DO WHILE loop of 10,000,000 passes with an IF in it.
local i = 0
local hits = 0
while i < 10000000 do
    if i % 3 == 0 then
        hits = hits + 1
    end
    i = i + 1
end
print(hits)
