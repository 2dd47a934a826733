-- FOR sum: the integers 1 to 10,000,000 added up.
local sum = 0
for i = 1, 10000000 do
    sum = sum + i
end
print(sum)
