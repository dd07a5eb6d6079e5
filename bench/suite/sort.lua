-- Array building and sorting with a comparison function: a quicksort
-- written in the language, calling cmp for every comparison.
local function cmp(a, b)
  if a < b then return -1 end
  if a > b then return 1 end
  return 0
end

-- Indices are the LPC ones; the table holds element k at k + 1.
local function quicksort(a, lo, hi)
  while lo < hi do
    local p = a[(lo + hi) // 2 + 1]
    local i, j = lo, hi
    while i <= j do
      while cmp(a[i + 1], p) < 0 do i = i + 1 end
      while cmp(a[j + 1], p) > 0 do j = j - 1 end
      if i <= j then
        local t = a[i + 1]
        a[i + 1] = a[j + 1]
        a[j + 1] = t
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(a, lo, j)
      lo = i
    else
      quicksort(a, i, hi)
      hi = j
    end
  end
end

local function run()
  local n, x, cs = 50000, 7, 0
  for r = 0, 2 do
    local a = {}
    for i = 1, n do
      x = (x * 1103515245 + 12345) & 0x7fffffff
      a[i] = x % 1000000
    end
    quicksort(a, 0, n - 1)
    for i = 1, n do cs = (cs * 31 + a[i]) % 1000003 end
  end
  return cs
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
