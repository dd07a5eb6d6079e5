-- A world-like macro benchmark: every tick each monster moves, and the
-- world counts the monsters in each room and the crowded rooms.
local Monster = {}
Monster.__index = Monster

function Monster.new()
  return setmetatable({ pos = 0, hp = 0, xp = 0, seed = 0 }, Monster)
end

function Monster:setup(i)
  self.seed = i * 7919 + 1
  self.pos = i % 1024
  self.hp = 100
  self.xp = 0
end

function Monster:tick(t)
  local seed = (self.seed * 1103515245 + 12345) & 0x7fffffff
  self.seed = seed
  local d = (seed >> 4) & 3
  if d == 0 then
    self.pos = (self.pos + 1) & 1023
  elseif d == 1 then
    self.pos = (self.pos + 1023) & 1023
  elseif d == 2 then
    self.pos = (self.pos + 32) & 1023
  else
    self.pos = (self.pos + 992) & 1023
  end
  self.hp = self.hp - (seed >> 8) % 10
  if self.hp <= 0 then
    self.hp = 100
    self.xp = self.xp + 1
  elseif self.hp < 50 then
    self.hp = self.hp + 3
  end
  return self.pos
end

function Monster:query_xp() return self.xp end

local function run(obs)
  local s = 0
  for i = 1, #obs do obs[i]:setup(i - 1) end
  for t = 0, 1999 do
    local occ = {}
    local rooms = 0
    for i = 1, #obs do
      local p = obs[i]:tick(t)
      local c = occ[p]
      if c == nil then rooms = rooms + 1; c = 0 end
      occ[p] = c + 1
    end
    local crowded = 0
    for _, v in pairs(occ) do
      if v > 2 then crowded = crowded + 1 end
    end
    s = (s * 7 + rooms + crowded) & 0xffffff
  end
  for i = 1, #obs do s = s + obs[i]:query_xp() end
  return s
end

local obs = {}
for i = 1, tonumber(arg[1] or 1000) do obs[i] = Monster.new() end
local t0 = os.clock()
local r = run(obs)
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
