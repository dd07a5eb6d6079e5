-- Method calls across many cloned objects.
local Counter = {}
Counter.__index = Counter

function Counter.new()
  return setmetatable({ value = 0, calls = 0 }, Counter)
end

function Counter:add(x)
  self.value = (self.value + x) & 0xffff
  self.calls = self.calls + 1
  return self.value
end

function Counter:total() return self.value + self.calls end

local function run(obs)
  local s = 0
  for r = 0, 3999 do
    for _, ob in ipairs(obs) do s = (s + ob:add(r)) & 0xfffffff end
  end
  for _, ob in ipairs(obs) do s = s + ob:total() end
  return s
end

local obs = {}
for i = 1, tonumber(arg[1] or 1000) do obs[i] = Counter.new() end
local t0 = os.clock()
local r = run(obs)
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
