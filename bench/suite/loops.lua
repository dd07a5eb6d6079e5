-- Integer loops: a linear congruential sequence with arithmetic and
-- branches, then a sieve over an int array.
local function run()
  local x, s, n, count = 1, 0, 60000, 0
  for i = 0, 3000000 - 1 do
    x = (x * 1103515245 + 12345) & 0x7fffffff
    if x % 3 == 0 then
      s = s + x % 7
    elseif x & 1 ~= 0 then
      s = s - 1
    else
      s = s + ((x >> 8) & 3)
    end
  end
  for rep = 0, 9 do
    local flags = {}
    for i = 1, n + 1 do flags[i] = 0 end
    for i = 2, n do
      if flags[i + 1] == 0 then
        count = count + 1
        for j = i + i, n, i do flags[j + 1] = 1 end
      end
    end
  end
  return s + count
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
