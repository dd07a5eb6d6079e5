-- Sorting by the library sort with a comparison function.
local function run()
  local n, x, cs = 50000, 7, 0
  local lt = function(a, b) return a < b end
  for r = 0, 2 do
    local a = {}
    for i = 1, n do
      x = (x * 1103515245 + 12345) & 0x7fffffff
      a[i] = x % 1000000
    end
    table.sort(a, lt)
    for i = 1, n do cs = (cs * 31 + a[i]) % 1000003 end
  end
  return cs
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
