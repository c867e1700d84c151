select 'a' || case when 1=1 then 'b' || case when 2=2 then 'c' end end || 'd' from dual
